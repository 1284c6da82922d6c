/*
 * Keeps unsent message texts per account and channel, shows those of the signed-in account as the
 * state, and stores all accounts as one JSON text. An edit changes the memory and the state at
 * once, but is written only after the stored drafts have been loaded. Edits made before that are
 * queued, and _load() replays them over what it read. startLoading() must therefore run, or those
 * edits wait at the gate.
 */
#include "state/drafts_controller.h"

#include "core/async/task_util.h"
#include "core/models/json_read.h"
#include "state/signed_in_account.h"

#include <QDebug>
#include <QJsonDocument>
#include <QPointer>

namespace zuno {

DraftsController::DraftsController(SafeStorage &storage, Cell<AuthState> &auth) : storage_(storage), auth_(auth)
{
    subs_ += auth_.watch([this](const AuthState &) { _showAccount(); });
}

void DraftsController::startLoading()
{
    // A second load would replace byAccount_ with what storage held at that moment.
    if (std::exchange(started_, true))
        return;
    detach(_load(), QStringLiteral("[drafts] load:"));
}

QCoro::Task<> DraftsController::whenLoaded()
{
    return gate_.wait();
}

void DraftsController::_showAccount()
{
    const std::optional<QString> account = signedInAccountId(auth_.peek());
    setState(account ? byAccount_.value(*account) : DraftMap());
}

void DraftsController::apply(QMap<QString, DraftMap> &byAccount, const Edit &edit)
{
    // operator[] creates a missing account entry, so the check below also removes the empty one
    // left by deleting from an unknown account.
    DraftMap &drafts = byAccount[edit.account];
    if (edit.text)
        drafts.insert(edit.channelId, *edit.text);
    else
        drafts.remove(edit.channelId);
    if (drafts.isEmpty())
        byAccount.remove(edit.account);
}

QCoro::Task<> DraftsController::setDraft(QString channelId, QString text)
{
    const std::optional<QString> account = signedInAccountId(auth_.peek());
    if (!account)
        co_return;
    // Text of nothing but whitespace removes the draft; otherwise it is kept untrimmed, so " hi "
    // keeps both spaces.
    std::optional<QString> kept;
    if (!text.trimmed().isEmpty())
        kept = text;
    Edit edit{*account, channelId, kept};
    co_await _change(std::move(edit));
}

QCoro::Task<> DraftsController::clear(QString channelId)
{
    const std::optional<QString> account = signedInAccountId(auth_.peek());
    if (!account || !byAccount_.value(*account).contains(channelId))
        co_return;
    Edit edit{*account, channelId, std::nullopt};
    co_await _change(std::move(edit));
}

QCoro::Task<> DraftsController::_change(Edit edit)
{
    apply(byAccount_, edit);
    _showAccount();
    if (!gate_.isOpen()) {
        // Writing before the stored drafts are known would drop them.
        pendingEdits_.push_back(edit);
        QPointer<DraftsController> self(this);
        co_await gate_.wait();
        if (!self)
            co_return;
    }
    // Built after the wait, not before, so it holds the loaded drafts together with every edit
    // applied so far.
    const QString text = _storedText();
    co_await storage_.write(kStorageKey, text);
}

QString DraftsController::_storedText() const
{
    // Entries that belong to no account go in first and are written back unchanged; an account's
    // drafts win over such an entry with the same key.
    QJsonObject out = ownerless_;
    for (auto it = byAccount_.cbegin(); it != byAccount_.cend(); ++it) {
        QJsonObject drafts;
        for (auto d = it->cbegin(); d != it->cend(); ++d)
            drafts.insert(d.key(), d.value());
        out.insert(it.key(), drafts);
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

QCoro::Task<> DraftsController::_load()
{
    QPointer<DraftsController> self(this);
    QMap<QString, DraftMap> loaded;
    QJsonObject ownerless;
    try {
        const std::optional<QString> raw = co_await storage_.read(kStorageKey);
        if (!self)
            co_return;
        if (raw && !raw->isEmpty()) {
            const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8());
            const QJsonObject stored = doc.object();
            for (auto it = stored.begin(); it != stored.end(); ++it) {
                // A top-level value that is not an object cannot be an account's drafts, so it is
                // set aside for _storedText() to write back.
                if (!it.value().isObject()) {
                    ownerless.insert(it.key(), it.value());
                    continue;
                }
                const QJsonObject drafts = it.value().toObject();
                DraftMap map;
                for (auto d = drafts.begin(); d != drafts.end(); ++d)
                    map.insert(d.key(), jsonAsText(d.value()));
                if (!map.isEmpty())
                    loaded.insert(it.key(), map);
            }
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qWarning().noquote() << "[drafts] cannot read the stored drafts:" << e.what();
    }
    // Replaying in the order of arrival lets newer edits win: a stored "a" edited to "b" and then
    // to "c" ends as "c", and a removed draft does not return from storage.
    for (const Edit &edit : std::exchange(pendingEdits_, {}))
        apply(loaded, edit);
    // The merged map must be in place before the gate opens, because the waiting edits build their
    // text from it. The gate opens after a failed read too, or they would never resume.
    byAccount_ = loaded;
    ownerless_ = ownerless;
    _showAccount();
    gate_.open();
}

} // namespace zuno
