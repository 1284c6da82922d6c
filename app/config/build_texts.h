// Texts the build supplies to the settings footer and the feedback link. Shown,
// never stored.
#pragma once

#include <QString>

namespace zuno {

struct BuildTexts {
    QString feedbackEmail;
    QString copyrightLine;
    QString filingNotice; // the website filing notice; empty in builds that have none
};

BuildTexts buildTexts();

} // namespace zuno
