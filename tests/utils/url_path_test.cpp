#include <gtest/gtest.h>

#include "app/config/deployment_settings.h"
#include "app/utils/failures.h"
#include "app/utils/url_path.h"
#include "tests/support/qt_printers.h"

using namespace nestova;

namespace {

// The deployment's API root for one test; the compiled-in settings again afterwards.
class ConfiguredApiRoot {
public:
    explicit ConfiguredApiRoot(const QString &root)
    {
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = root;
        DeploymentSettings::override(settings);
    }
    ~ConfiguredApiRoot() { DeploymentSettings::reset(); }
};

TEST(PlainHttpRuleTest, OnlyTheOriginOfAPlainLocalApiRootIsReachedWithoutTls)
{
    const struct {
        const char *root;
        const char *address;
        bool fetchable;
    } cases[] = {
        // A local test server's own origin, whatever the path.
        {"http://127.0.0.1:8080/api/v1", "http://127.0.0.1:8080/tracks/a.mp3", true},
        {"http://127.0.0.1:8080/api/v1", "http://127.0.0.1:8080/api/v1/photos/1.jpg", true},
        {"http://localhost/api/v1", "http://LOCALHOST:80/p.jpg", true},
        // Any other service of the machine, or another origin, only over TLS.
        {"http://127.0.0.1:8080/api/v1", "http://127.0.0.1:631/printers", false},
        {"http://127.0.0.1:8080/api/v1", "http://127.0.0.2:8080/p.jpg", false},
        {"http://127.0.0.1:8080/api/v1", "http://localhost:8080/p.jpg", false},
        {"http://127.0.0.1:8080/api/v1", "http://[::1]:8080/p.jpg", false},
        {"http://127.0.0.1:8080/api/v1", "http://cdn.example/p.jpg", false},
        {"http://127.0.0.1:8080/api/v1", "https://127.0.0.1:631/p.jpg", true},
        // A deployment over TLS has no plain origin, not even on this machine.
        {"https://api.nestova.app/api/v1", "http://127.0.0.1:8080/p.jpg", false},
        {"https://api.nestova.app/api/v1", "http://localhost/p.jpg", false},
        {"https://api.nestova.app/api/v1", "http://api.nestova.app/p.jpg", false},
        {"https://api.nestova.app/api/v1", "https://cdn.example/p.jpg", true},
        // A plain root elsewhere is no test server: it gets no exception.
        {"http://api.example.org/api/v1", "http://api.example.org/p.jpg", false},
        // Neither a host-less, a credentialed nor another scheme's address.
        {"http://127.0.0.1:8080/api/v1", "https:///p.jpg", false},
        {"http://127.0.0.1:8080/api/v1", "https://user:pw@cdn.example/p.jpg", false},
        {"http://127.0.0.1:8080/api/v1", "file:///etc/passwd", false},
        {"http://127.0.0.1:8080/api/v1", "ftp://127.0.0.1:8080/p.jpg", false},
    };
    for (const auto &c : cases) {
        ConfiguredApiRoot root(c.root);
        const QUrl url(c.address, QUrl::StrictMode);
        EXPECT_EQ(isSecureFetchAddress(url), c.fetchable) << c.root << " " << c.address;
        // The REST client's own requests follow the same rule.
        if (c.fetchable)
            EXPECT_NO_THROW(requestUrl(QByteArray(c.address))) << c.root << " " << c.address;
        else
            EXPECT_THROW(requestUrl(QByteArray(c.address)), FormatException) << c.root << " " << c.address;
    }
}

TEST(PlainHttpRuleTest, TheLiveSocketIsPlainOnlyBesideAPlainLocalApiRoot)
{
    const struct {
        const char *root;
        const char *address;
        bool allowed;
    } cases[] = {
        // The test servers' socket listens on a port of its own beside the API.
        {"http://127.0.0.1:8080/api/v1", "ws://127.0.0.1:9090/live", true},
        {"http://127.0.0.1:8080/api/v1", "ws://127.0.0.2:9090/live", false},
        {"http://127.0.0.1:8080/api/v1", "wss://live.example/ws", true},
        {"https://api.nestova.app/api/v1", "ws://127.0.0.1:9090/live", false},
        {"https://api.nestova.app/api/v1", "ws://api.nestova.app/ws", false},
        {"https://api.nestova.app/api/v1", "wss://api.nestova.app/ws", true},
        {"https://api.nestova.app/api/v1", "https://api.nestova.app/ws", false},
    };
    for (const auto &c : cases) {
        ConfiguredApiRoot root(c.root);
        EXPECT_EQ(isSecureSocketAddress(QUrl(c.address, QUrl::StrictMode)), c.allowed) << c.root << " " << c.address;
    }
}

} // namespace
