#pragma once

// An HTTPS server inside the test process, on 127.0.0.1 and a free port, with a certificate signed by an
// authority the test makes at run time: the client under test trusts that authority through its PEM file, and
// nothing leaves the machine. Tests script the answers with the server's handlers (httplib::SSLServer).

#include "support/WaitUntil.h"

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace httpstest {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

inline void AddExtension(X509* certificate, X509* issuer, int id, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
    if (extension == nullptr) throw std::runtime_error("certificate extension refused");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for the key under the common name, signed by the issuer (itself when null).
inline Certificate MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                                   bool authority, long serial, const char* names = "IP:127.0.0.1,DNS:localhost") {
    Certificate certificate(X509_new());
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7L * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    X509* signer = issuer != nullptr ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    if (authority) {
        AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(certificate.get(), signer, NID_basic_constraints, "CA:FALSE");
        AddExtension(certificate.get(), signer, NID_subject_alt_name, names);
        AddExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    X509_sign(certificate.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256());
    return certificate;
}

inline void WritePem(const std::filesystem::path& path, X509* certificate, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
    if (certificate != nullptr) PEM_write_X509(file, certificate);
    if (key != nullptr) PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
}

// A certificate authority and a server certificate it signed (IP 127.0.0.1, DNS localhost), one more it signed
// for another host only, plus a second authority that signed nothing, in a temporary folder removed with the
// object.
class TestCertificates {
public:
    TestCertificates() {
        static std::atomic<int> sCount{0};
        mFolder = std::filesystem::temp_directory_path() /
                  ("engine-https-" + std::to_string(getpid()) + "-" + std::to_string(sCount++));
        std::filesystem::create_directories(mFolder);
        Key authorityKey(EVP_EC_gen("P-256"));
        Certificate authority = MakeCertificate(authorityKey.get(), "Engine Test Authority", nullptr, nullptr, true, 1);
        Key serverKey(EVP_EC_gen("P-256"));
        Certificate server =
            MakeCertificate(serverKey.get(), "localhost", authority.get(), authorityKey.get(), false, 2);
        Key otherKey(EVP_EC_gen("P-256"));
        Certificate other = MakeCertificate(otherKey.get(), "Engine Other Authority", nullptr, nullptr, true, 3);
        WritePem(AuthorityFile(), authority.get(), nullptr);
        WritePem(OtherAuthorityFile(), other.get(), nullptr);
        WritePem(mFolder / "server.pem", server.get(), nullptr);
        WritePem(mFolder / "server-key.pem", nullptr, serverKey.get());
        // Signed by the trusted authority, for a host that is not this one.
        Certificate elsewhere = MakeCertificate(serverKey.get(), "elsewhere.invalid", authority.get(),
                                                authorityKey.get(), false, 4, "DNS:elsewhere.invalid");
        WritePem(ElsewhereCertificateFile(), elsewhere.get(), nullptr);
    }
    ~TestCertificates() {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    std::filesystem::path AuthorityFile() const { return mFolder / "authority.pem"; }
    std::filesystem::path OtherAuthorityFile() const { return mFolder / "other-authority.pem"; }
    std::filesystem::path ServerCertificateFile() const { return mFolder / "server.pem"; }
    std::filesystem::path ServerKeyFile() const { return mFolder / "server-key.pem"; }
    std::filesystem::path ElsewhereCertificateFile() const { return mFolder / "server-elsewhere.pem"; }

private:
    std::filesystem::path mFolder;
};

// The server: register handlers on Server(), then Start. Stops and joins its thread when destroyed.
class HttpsTestServer {
public:
    static constexpr time_t kWriteWatchdogSeconds = 600;

    // With elsewhere set the server shows the certificate made out to another host.
    explicit HttpsTestServer(bool elsewhere = false)
        : mServer((elsewhere ? mCertificates.ElsewhereCertificateFile() : mCertificates.ServerCertificateFile()).c_str(),
                  mCertificates.ServerKeyFile().c_str()) {
        // The library gives up on a write the client has not taken within 5 s, which a loaded machine (or a
        // sanitized build) reaches in the middle of a large answer: the client then sees the answer cut short.
        // This is only a watchdog for a client that stopped reading; a slow one only takes longer.
        mServer.set_write_timeout(kWriteWatchdogSeconds);
    }
    ~HttpsTestServer() { Stop(); }
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    httplib::SSLServer& Server() { return mServer; }
    const TestCertificates& Certificates() const { return mCertificates; }

    void Start() {
        if (!mServer.is_valid()) throw std::runtime_error("the test server has no usable certificate");
        mPort = mServer.bind_to_any_port("127.0.0.1");
        if (mPort <= 0) throw std::runtime_error("the test server found no free port");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        if (!WaitUntil([this] { return mServer.is_running(); }))
            throw std::runtime_error("the test server did not start");
    }
    void Stop() {
        if (!mThread.joinable()) return;
        mServer.stop();
        mThread.join();
    }
    int Port() const { return mPort; }
    // "https://127.0.0.1:<port>" followed by the path.
    std::string Url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(mPort) + path;
    }

private:
    TestCertificates mCertificates;
    httplib::SSLServer mServer;
    std::thread mThread;
    int mPort = 0;
};

} // namespace httpstest
