// The branding record read from the skin pack.
#include "foundation/branding.h"

#include "bindings/engine_table.h"
#include "foundation/property_exchange.h"
#include "foundation/tag_map.h"
#include "foundation/utf8.h"

namespace {

// The version of a branded product that names none.
constexpr const char* kDefaultVersion = "1.00";

wxString LibraryRevision()
{
    const CallManagerApi& api = EngineApi();
    return api.GetLibraryRevision ? FromUtf8(api.GetLibraryRevision()) : wxString();
}

}  // namespace

void CBranding::Exchange(CPropertyBag& bag, bool save)
{
    // The product's own texts: the default tags, whatever has been set since.
    const CTagMap own;
    ExchangeString(version, bag, "version", save, kDefaultVersion);
    ExchangeString(library, bag, "library", save, LibraryRevision());
    ExchangeString(company, bag, "company", save, own.Get("{program}"));
    ExchangeString(product, bag, "product", save, own.Get("{program}") + own.Get("{platform}"));
    ExchangeString(contact, bag, "contact", save, own.Get("{contact}"));
    ExchangeString(support, bag, "support", save, own.Get("{support}"));
    ExchangeString(homePage, bag, "home_page", save, own.Get("{url}"));
    ExchangeString(copyright, bag, "copyright", save, own.Get("{copyright}"));
}
