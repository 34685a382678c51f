// Certificates and keys made in memory for the loopback HTTPS servers of the
// link resolver's tests: a test CA, a server certificate for 127.0.0.1 and one
// for another host signed by it, and a self-signed one.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <utility>
#include <vector>

namespace linktest
{

// The certificates with the server contexts built on them.
class TestCertificates
{
public:
    TestCertificates()
    {
        m_caKey = NewKey();
        m_ca = NewCertificate(m_caKey, "Link Test CA", nullptr, m_caKey,
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
        EVP_PKEY* goodKey = NewKey();
        X509* good = NewCertificate(goodKey, "127.0.0.1", m_ca, m_caKey, LeafExtensions("IP:127.0.0.1"));
        EVP_PKEY* wrongKey = NewKey();
        X509* wrong = NewCertificate(wrongKey, "wrong-host.invalid", m_ca, m_caKey,
                                     LeafExtensions("DNS:wrong-host.invalid"));
        EVP_PKEY* selfKey = NewKey();
        X509* self = NewCertificate(selfKey, "127.0.0.1", nullptr, selfKey, LeafExtensions("IP:127.0.0.1"));
        m_good = NewContext(good, goodKey);
        m_wrongHost = NewContext(wrong, wrongKey);
        m_selfSigned = NewContext(self, selfKey);
        for (X509* cert : {good, wrong, self})
            X509_free(cert);
        for (EVP_PKEY* key : {goodKey, wrongKey, selfKey})
            EVP_PKEY_free(key);
    }

    ~TestCertificates()
    {
        for (SSL_CTX* ctx : {m_good, m_wrongHost, m_selfSigned})
            SSL_CTX_free(ctx);
        X509_free(m_ca);
        EVP_PKEY_free(m_caKey);
    }

    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    bool Ready() const { return m_good && m_wrongHost && m_selfSigned; }

    std::string CaPem() const
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, m_ca);
        char* data = nullptr;
        long length = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<size_t>(length));
        BIO_free(bio);
        return pem;
    }

    SSL_CTX* Trusted() const { return m_good; }       // signed by the CA, for 127.0.0.1
    SSL_CTX* WrongHost() const { return m_wrongHost; }  // signed by the CA, for another name
    SSL_CTX* SelfSigned() const { return m_selfSigned; }

private:
    typedef std::vector<std::pair<int, const char*>> Extensions;

    static Extensions LeafExtensions(const char* altName)
    {
        return {{NID_basic_constraints, "CA:FALSE"},
                {NID_ext_key_usage, "serverAuth"},
                {NID_subject_alt_name, altName}};
    }

    static EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

    static X509* NewCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                                const Extensions& extensions)
    {
        static long serial = 1;
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                                   -1, -1, 0);
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
        for (const auto& ext : extensions)
        {
            X509_EXTENSION* made = X509V3_EXT_conf_nid(nullptr, &ctx, ext.first, ext.second);
            if (made)
            {
                X509_add_ext(cert, made, -1);
                X509_EXTENSION_free(made);
            }
        }
        X509_sign(cert, issuerKey, EVP_sha256());
        return cert;
    }

    static SSL_CTX* NewContext(X509* cert, EVP_PKEY* key)
    {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (ctx && (SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1))
        {
            SSL_CTX_free(ctx);
            ctx = nullptr;
        }
        return ctx;
    }

    EVP_PKEY* m_caKey = nullptr;
    X509* m_ca = nullptr;
    SSL_CTX* m_good = nullptr;
    SSL_CTX* m_wrongHost = nullptr;
    SSL_CTX* m_selfSigned = nullptr;
};

}  // namespace linktest
