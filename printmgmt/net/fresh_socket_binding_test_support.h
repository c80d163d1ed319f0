// Test support: runs a check with the socket library binding as a new process has it
// (nothing bound, no start-up outstanding, both socket libraries registered with every
// export), in this process; the binding, start-up count and libraries of the process
// come back afterwards, so later cases find them as they were.
#pragma once

#include "platform/testhooks.h"
#include "printmgmt/net/socket_api.h"

namespace kelv::pm {

template <class Body>
void WithFreshSocketBinding(Body body) {
    ScopedSocketApiUnbound unbound;
    const int startups = testhooks::SetSocketStartups(0);
    body();
    testhooks::ClearHiddenExports();
    testhooks::RestoreSocketLibraries();
    testhooks::SetSocketStartups(startups);
}

}  // namespace kelv::pm
