// Platform plug-ins are looked up by name. The host registers the real ones;
// tests register fakes. An unregistered plug-in makes its callers take their
// error path (PluginUnavailable).
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace zuno {

class PluginUnavailable : public std::runtime_error {
public:
    explicit PluginUnavailable(const QString &name)
        : std::runtime_error(("platform plug-in unavailable: " + name).toStdString()), name_(name)
    {
    }
    QString name() const { return name_; }

private:
    QString name_;
};

// Base of every plug-in interface; each declares `static constexpr const char *kName`.
class PlatformPlugin {
public:
    virtual ~PlatformPlugin() = default;
};

class PluginRegistry {
public:
    template<class I>
    void add(std::shared_ptr<I> impl)
    {
        addNamed(QString::fromLatin1(I::kName), std::static_pointer_cast<PlatformPlugin>(std::move(impl)));
    }
    template<class I>
    std::shared_ptr<I> find() const
    {
        return std::dynamic_pointer_cast<I>(findNamed(QString::fromLatin1(I::kName)));
    }
    template<class I>
    I &require() const
    {
        auto p = find<I>();
        if (!p)
            throw PluginUnavailable(QString::fromLatin1(I::kName));
        return *p;
    }
    template<class I>
    void remove()
    {
        removeNamed(QString::fromLatin1(I::kName));
    }

    void addNamed(const QString &name, std::shared_ptr<PlatformPlugin> impl);
    std::shared_ptr<PlatformPlugin> findNamed(const QString &name) const;
    void removeNamed(const QString &name);
    // Names in registration order (a re-registration keeps the first place).
    QStringList names() const { return order_; }

private:
    std::unordered_map<QString, std::shared_ptr<PlatformPlugin>> plugins_;
    QStringList order_;
};

} // namespace zuno
