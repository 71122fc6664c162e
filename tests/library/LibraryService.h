#pragma once
// The fake service as the library's tests use it: the deployment's DefaultServiceHost
// and the session's ServiceHost point at it, with a form notice that has spaces.
#include "core/SessionValues.h"
#include "support/FakeService.h"
#include "support/ScopedDeployment.h"

namespace tdv::test {

class LibraryService : public FakeService {
public:
    explicit LibraryService(core::SessionValues& session)
        : deployment_([this](platform::Deployment& d) {
              d.DefaultServiceHost = host();
              d.FormNotice = "Tolvane Dovrel notice";  // spaces: each goes out as "%20"
          }) {
        session.setServiceHost(host());
    }

private:
    ScopedDeployment deployment_;
};

}  // namespace tdv::test
