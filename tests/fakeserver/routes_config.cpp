#include "fake_modules.h"
#include "fake_server.h"

namespace fake {

void installConfigRoutes(FakeServer &server)
{
    Q_UNUSED(server);
}

} // namespace fake
