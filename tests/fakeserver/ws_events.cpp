#include "fake_modules.h"
#include "fake_server.h"

namespace fake {

void installWsEvents(FakeServer &server)
{
    Q_UNUSED(server);
}

} // namespace fake
