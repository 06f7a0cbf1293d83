#include "app/CompositionRoot.h"

namespace pallwick {

// The shipped programs trust exactly what the build was configured with.
CodeTrust linkedTrust()
{
    return CodeTrust::builtIn();
}

} // namespace pallwick
