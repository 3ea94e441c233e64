// The process-wide pointer to the phone model's web-service side.
#include "web/web_phone_model.h"

namespace {

IWebPhoneModel* g_model = nullptr;

}  // namespace

IWebPhoneModel* GetWebPhoneModel()
{
    return g_model;
}

void SetWebPhoneModel(IWebPhoneModel* model)
{
    g_model = model;
}
