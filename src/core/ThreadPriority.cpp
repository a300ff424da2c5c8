#include "core/ThreadPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace core {

void lowerThisThread(int level) {
    // Linux's nice value belongs to the thread named by its id, not to the whole process.
    const auto self = id_t(syscall(SYS_gettid));
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0 && now >= level) return;
    setpriority(PRIO_PROCESS, self, level);
}

std::jthread beside(const std::function<void()>& work) {
    try {
        return std::jthread(work);
    } catch (const std::system_error&) {
        work();
        return {};
    }
}

} // namespace core
