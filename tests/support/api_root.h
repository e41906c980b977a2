#pragma once

#include "app/config/deployment_settings.h"
#include "tests/support/fake_backend.h"

namespace nestova::test {

// Makes `backend` the deployment's API, as scripts/run makes the sample backend: its plain http
// origin is then the only one reached without TLS. The fixture's reset of the deployment
// settings (AppTest::TearDown, DeploymentSettings::reset) undoes it.
inline void useAsApiRoot(const FakeBackend &backend)
{
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = backend.apiRoot();
    DeploymentSettings::override(settings);
}

} // namespace nestova::test
