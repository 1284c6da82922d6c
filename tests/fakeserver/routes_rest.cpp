#include "fake_modules.h"
#include "fake_server.h"

namespace fake {

void installRestRoutes(FakeServer &server)
{
    Q_UNUSED(server);
}

} // namespace fake
