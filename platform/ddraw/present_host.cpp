#include "platform/ddraw/present_backend.h"
#include "platform/host/headless/present.h"
#include "platform/host/host.h"

const PresentHostOps& PresentHost()
{
    const PresentHostOps* ops = HostGet().present;
    return ops != nullptr ? *ops : HeadlessPresentHostOps();
}
