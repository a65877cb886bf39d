// SPDX-License-Identifier: MIT
#include <winsock2.h>  // before windows.h, which would bring the old winsock.h

#include <windows.h>

#include <mosquitto.h>
#include <wincrypt.h>

#include "core/log_file.h"
#include "core/publisher_tls.h"

#if LEDPANEL_MOSQUITTO_TLS
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#endif

namespace core {

#if LEDPANEL_MOSQUITTO_TLS
namespace {

// The ROOT store's certificates into `store`; how many were taken. A certificate OpenSSL cannot
// read (a few old roots use encodings it refuses) is passed over: it vouches for nothing then.
bool AddRootCertificates(X509_STORE* store, int* added, std::string* cause) {
    HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
    if (system == nullptr) {
        *cause =
            "the system's store of certificates cannot be opened: " + SystemMessage(GetLastError());
        return false;
    }
    *added = 0;
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(system, nullptr); cert != nullptr;
         cert = CertEnumCertificatesInStore(system, cert)) {
        const unsigned char* der = cert->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
        if (x509 == nullptr) continue;
        // The same root in the machine's and the user's store is there once already: not an error.
        if (X509_STORE_add_cert(store, x509) == 1) ++*added;
        X509_free(x509);
    }
    ERR_clear_error();  // what the refused ones left, which libmosquitto would print later
    CertCloseStore(system, 0);
    return true;
}

}  // namespace

int TrustSystemCertificates(mosquitto* mosq, const std::string& host, std::string* cause) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) return MOSQ_ERR_NOMEM;
    // Given a context of its own, the library sets none of it up: what it would do for a CA
    // file of ours (TLS 1.2 at least, no compression, the peer verified, its name checked) is
    // done here.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address is checked against the certificate's addresses, a name against its names.
    const bool named = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1 ||
                       X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
    int added = 0;
    int rc = MOSQ_ERR_SUCCESS;
    if (!named) {
        rc = MOSQ_ERR_INVAL;
    } else if (!AddRootCertificates(SSL_CTX_get_cert_store(context), &added, cause)) {
        rc = MOSQ_ERR_TLS;
    } else if (added == 0) {
        *cause = "the system's store of root certificates is empty";
        rc = MOSQ_ERR_TLS;
    } else {
        rc = mosquitto_int_option(mosq, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        // The library takes a reference of its own.
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_void_option(mosq, MOSQ_OPT_SSL_CTX, context);
    }
    SSL_CTX_free(context);
    return rc;
}
#else
// Built without TLS: the library says so for a CA file too.
int TrustSystemCertificates(mosquitto*, const std::string&, std::string*) {
    return MOSQ_ERR_NOT_SUPPORTED;
}
#endif

}  // namespace core
