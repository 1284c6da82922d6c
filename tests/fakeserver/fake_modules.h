// The route modules of the fake chat service; each lives in its own file.
#pragma once

namespace fake {
class FakeServer;

// "/zuno/config" and other routes of the service host itself.
void installConfigRoutes(FakeServer &server);
// The chat server's REST API, file server, previews, the maker's API and the admin API.
void installRestRoutes(FakeServer &server);
// The event socket under "/ws".
void installWsEvents(FakeServer &server);
// Relationship changes pushed over the event socket to the users concerned.
void installSafetyRoutes(FakeServer &server);
// Sign-in test controls and the recording QR ticket route (signin_control.h).
void installSigninRoutes(FakeServer &server);

inline void installModules(FakeServer &server)
{
    installConfigRoutes(server);
    installRestRoutes(server);
    installWsEvents(server);
    installSafetyRoutes(server);
    installSigninRoutes(server);
}
} // namespace fake
