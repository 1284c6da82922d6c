// Stand-in for the bar of the current voice call, until voice rooms land: there
// is never a call yet, so it stays hidden.
#pragma once

#include "app_export.h"

#include <QWidget>

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT VoiceBar : public QWidget {
    Q_OBJECT
public:
    explicit VoiceBar(ProviderContainer &container, QWidget *parent = nullptr);
};

} // namespace zuno
