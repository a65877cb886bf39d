// SPDX-License-Identifier: MIT
// The broker's certificate checked against the system's certificate authorities, for mqtts://
// without a CA file of the user's. Linux: Debian's folder of them, which OpenSSL reads
// (publisher.cpp). Windows: OpenSSL reads no Windows store, so the certificates of the system's
// ROOT store are copied into a TLS context of ours that libmosquitto is handed
// (publisher_tls_win32.cpp).
#pragma once

#include <string>

struct mosquitto;

namespace core {

// Makes `mosq` connect over TLS to `host`, accepting only a certificate that a system CA vouches
// for and that names `host`. MOSQ_ERR_SUCCESS, or the library's error code; *cause then says
// what the system said, when it said more than the code does.
int TrustSystemCertificates(mosquitto* mosq, const std::string& host, std::string* cause);

}  // namespace core
