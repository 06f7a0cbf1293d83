#include "support/FailingWrites.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <system_error>
#include <thread>

namespace pallwick::test {
namespace {

// A system-call filter of the calling thread (and of threads it starts): the
// write calls fail with `error` for descriptors above 2.
void failWritesOnThisThread(int error)
{
    constexpr unsigned allow = SECCOMP_RET_ALLOW;
    const unsigned fail = SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA);
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pwrite64, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_writev, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pwritev, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pwritev2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, allow),
        // The descriptor is an int: its low word.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, fail),
        BPF_STMT(BPF_RET | BPF_K, allow),
    };
    const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // Without the flag for all threads, the filter binds this thread only.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
        || ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot filter the thread's writes");
}

} // namespace

std::exception_ptr withFailingWrites(int error, const std::function<void()>& call)
{
    std::exception_ptr setUp;
    std::exception_ptr thrown;
    std::thread([&] {
        try {
            failWritesOnThisThread(error);
        } catch (...) {
            setUp = std::current_exception();
            return;
        }
        try {
            call();
        } catch (...) {
            thrown = std::current_exception();
        }
    }).join();
    if (setUp)
        std::rethrow_exception(setUp);
    return thrown;
}

} // namespace pallwick::test
