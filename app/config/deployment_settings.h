#pragma once

#include <QString>

namespace nestova {

// The backend-core project settings handed to its initialisation at start-up. The API key is a
// secret of the deployment: it is never compiled in, and never logged.
struct BackendCoreSettings {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;    // a host name
    QString storageBucket; // a host name
    QString measurementId;
};

// Where this deployment of the client finds its services. Compiled-in defaults; development
// overrides them with NESTOVA_* environment variables, tests with `override`.
struct DeploymentSettings {
    QString apiRoot;           // REST API root, ending in /api/v1
    QString socketUrl;         // live socket
    QString siteAddress;       // public site: share links and deep links
    QString updateManifestUrl; // update manifest
    QString mapStyleUrl;       // vector map style document, used as it is (no access key)
    QString webMapHost;        // host of shared-location and directions links
    QString whatsAppHost;      // host of the chat short links opened for a phone number
    QString supportEmail;      // the support address shown on the first-run pages
    QString supportPhone;      // the support number as shown ("+263 ...")
    QString supportPhoneDial;  // the same number in international form without blanks, for telephone links
    QString supportChatLink;   // the support chat's web link
    QString makerSupportEmail; // the support address of the app's maker
    BackendCoreSettings backendCore;

    static const DeploymentSettings &current();
    static DeploymentSettings defaults();
    static void override(DeploymentSettings settings);
    static void reset();
};

} // namespace nestova
