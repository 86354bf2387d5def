#include "model/worker/browser_thread.h"

namespace lumbrake {

void BrowserThread::rotate_game() {}

}  // namespace lumbrake
