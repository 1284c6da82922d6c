#include "features/chat/save_image.h"

namespace zuno {

namespace {
std::vector<SaveImageCall> &calls()
{
    static std::vector<SaveImageCall> list;
    return list;
}
} // namespace

QCoro::Task<bool> saveNetworkImageToGallery(QWidget *context, QString url, QString fileName, bool showToast)
{
    Q_UNUSED(context);
    calls().push_back({std::move(url), std::move(fileName), showToast});
    co_return false;
}

const std::vector<SaveImageCall> &saveImageCalls()
{
    return calls();
}

void clearSaveImageCalls()
{
    calls().clear();
}

} // namespace zuno
