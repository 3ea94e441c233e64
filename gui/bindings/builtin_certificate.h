// The certificate the engine trusts from the start.
#pragma once

// PEM text of a self-signed X.509 certificate, and its length in characters.
extern const char kBuiltinCertificate[];
extern const int kBuiltinCertificateLength;
