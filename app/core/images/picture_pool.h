// The threads that decode, encode and read pictures. Qt 6.4's painting splits
// large fills across the global thread pool and waits for them on the UI
// thread; picture work queued there made a frame wait for a whole decode.
// Picture work therefore runs on a pool of its own.
#pragma once

class QThreadPool;

namespace zuno {

QThreadPool &picturePool();

} // namespace zuno
