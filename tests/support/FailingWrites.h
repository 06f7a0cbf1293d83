#pragma once

#include <exception>
#include <functional>

namespace pallwick::test {

// Runs `call` on a thread of its own on which every write to a file other
// than the standard streams fails with `error`, as on a disk over its quota
// (EDQUOT) or a failing one (EIO), which no file system here can be made into
// on demand. Sockets are written with send(), so transfers still flow. The
// rest of the test program writes as usual. Answers what `call` threw, or
// null; throws std::system_error when the system cannot filter the thread.
std::exception_ptr withFailingWrites(int error, const std::function<void()>& call);

} // namespace pallwick::test
