// The certificate the engine trusts from the start: a self-signed one of the program's own.
#include "bindings/builtin_certificate.h"

const char kBuiltinCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDUTCCAjmgAwIBAgIUQwo7ezWwAYyF+4HL6I0DheEtzu8wDQYJKoZIhvcNAQEL\n"
    "BQAwNzEfMB0GA1UEAwwWS2F2cmluUXVvcnZlbCBidWlsdC1pbjEUMBIGA1UECgwL\n"
    "VmVsbW9yYSBMdGQwIBcNMjYxMjE2MDQwMTUyWhgPMjEyNjExMjIwNDAxNTJaMDcx\n"
    "HzAdBgNVBAMMFkthdnJpblF1b3J2ZWwgYnVpbHQtaW4xFDASBgNVBAoMC1ZlbG1v\n"
    "cmEgTHRkMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAtfU0+8S7Sai5\n"
    "Iy01xC2fXLPKdAULXle4/QJqMsYbYKS5OFyb/EJBySt6j93ijItNZFFJCh1j6kjH\n"
    "Wxs6RQYy2BIEhT1aVnLRieNQI8qUj57eaM3ZZn88rY6T0VDaWz+NwJt4i6i0wWJp\n"
    "sJe8dX3f1l8OSS9s+n8ScuRnhqRS2m5NqtQJ6pBxvXUxqYyFaXKUS8U5L7wCbwVf\n"
    "uh8566oi176RFXGuS75NZ4OVWF65PVkc9szzaanLHkHIR31diLRyO1akYFy4T+kV\n"
    "RfLV0O2AFK6OT4QrqInsL2QzhQfhbCYvRtshungAp8+33hBo0ZLOQT9j1K3M0Hn1\n"
    "plDzX8ixCwIDAQABo1MwUTAdBgNVHQ4EFgQUvM0TRplADsGlx4WGwtYIbw502EEw\n"
    "HwYDVR0jBBgwFoAUvM0TRplADsGlx4WGwtYIbw502EEwDwYDVR0TAQH/BAUwAwEB\n"
    "/zANBgkqhkiG9w0BAQsFAAOCAQEALDdv+ahqnRW0kVWBZERVorgPl6d6T1gcuMoZ\n"
    "rQIw+fzYTI1XPZtM0xA3Qfd3IY22+GX2C/THfmzhjmp2/TmC1A0gz3ACzrpoOJpw\n"
    "iM9tft0bX1sMxjE9pHjno8d68VgDPXur2DPyFnOPF/gMKgq70FFAgekmwuy2F+L5\n"
    "AVnRoag0fMysU0j3bha0+N6dq/dXl87K/SL2pDpS0XdaUTu7U9Xzmc+192UYFQ42\n"
    "fZYuFVsicdW30oMk99OOnw0nv01QNLkXiQk0jWzpea/1AHdLYOSJrJMwlsraXNuW\n"
    "0I0+fluufMWmFZyNsXrlvIcqbwRxQny5tGL8flEgqPWflZclpA==\n"
    "-----END CERTIFICATE-----\n"
    ;

const int kBuiltinCertificateLength = static_cast<int>(sizeof kBuiltinCertificate - 1);
