// The signed-in account as the chat stores see it.
#pragma once

#include "state/auth_controller.h"

#include <QString>

#include <optional>

namespace zuno {

// The account whose session is held (its user id), or none when signed out.
// Known even when the user record is not (an offline start).
inline std::optional<QString> signedInAccountId(const AuthState &auth)
{
    if (!auth.session || auth.session->userId.isEmpty())
        return std::nullopt;
    return auth.session->userId;
}

// The signed-in user's id: the user record's, else the session's.
inline std::optional<QString> signedInUserId(const AuthState &auth)
{
    if (auth.user && !auth.user->id().isEmpty())
        return auth.user->id();
    return signedInAccountId(auth);
}

} // namespace zuno
