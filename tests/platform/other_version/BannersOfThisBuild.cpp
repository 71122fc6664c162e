// Prints the default banners of the deployment code it is built with: the platform tests
// build it with a program version other than the project's and compare.
#include "platform/Deployment.h"

#include <cstdio>

int main() {
    const tdv::platform::Deployment d = tdv::platform::Deployment::defaults();
    std::printf("%s\n%s\n", d.CurrentBanner.c_str(), d.OlderBanner.c_str());
    return 0;
}
