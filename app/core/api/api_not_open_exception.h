// Raised by the maker's wrapped calls when the service answers 404 or 501: the
// feature is not offered on this host yet.
#pragma once

#include <QString>

#include <exception>

namespace zuno {

class ApiNotOpenException : public std::exception {
public:
    static QString text() { return QStringLiteral("该功能服务即将开放，敬请期待"); }
    QString message() const { return text(); }
    const char *what() const noexcept override;
};

} // namespace zuno
