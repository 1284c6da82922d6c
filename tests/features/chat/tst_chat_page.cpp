#include "chat_fixture.h"
#include "test_main.h"

class TestChatPage : public QObject {
    Q_OBJECT
};

ZUNO_TEST_MAIN(TestChatPage)
#include "tst_chat_page.moc"
