// What the share service asks of an outside app's adapter.
#pragma once

#include "core/sharing/social_share_types.h"

#include <QCoroTask>

namespace zuno {

class SocialShareAdapter {
public:
    virtual ~SocialShareAdapter() = default;
    virtual SocialChannel channel() const = 0;
    // Whether a direct share can be handed over now; may throw.
    virtual QCoro::Task<ShareAvailability> availability() = 0;
    // Hands the content over; may throw.
    virtual QCoro::Task<SocialShareOutcome> share(SocialShareContent content) = 0;
};

} // namespace zuno
