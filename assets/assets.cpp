#include "assets/assets.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the generated registration function in the namespace it is used
// in, so it must run at global scope to match the one rcc defines.
static void registerAssetResources()
{
    Q_INIT_RESOURCE(assets);
}

namespace assets {

void initResources()
{
    // Both the window and the program's entry call this; register only the first time.
    [[maybe_unused]] static const bool registered = (registerAssetResources(), true);
}

}  // namespace assets
