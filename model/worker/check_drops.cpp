#include "model/worker/browser_thread.h"

namespace lumbrake {

void BrowserThread::check_drops() {}

}  // namespace lumbrake
