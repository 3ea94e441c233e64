/* An ALSA control plugin for the audio tests: a sound card mixer held in
 * memory, so the mixer layer runs against real ALSA without hardware.
 * "style" chooses the card: "selector" (an enumerated input source, a
 * card-wide capture volume, a stepped microphone boost) or "switches" (one
 * capture switch per source, a PCM volume only, a boost switch). Values
 * start at fixed levels on every open. */
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

enum { kMaxElements = 8, kMaxItems = 4 };

typedef struct {
    const char* name;
    snd_ctl_elem_type_t type;
    unsigned channels;
    long minimum, maximum;
    const char* items[kMaxItems];
    long value[2];
} Element;

typedef struct {
    snd_ctl_ext_t ext;
    Element elements[kMaxElements];
    int count;
} TestCard;

static void Add(TestCard* card, Element element)
{
    if (card->count < kMaxElements)
        card->elements[card->count++] = element;
}

static void BuildSelectorCard(TestCard* card)
{
    Add(card, (Element){"Master Playback Volume", SND_CTL_ELEM_TYPE_INTEGER, 2, 0, 87, {0}, {40, 40}});
    Add(card, (Element){"Master Playback Switch", SND_CTL_ELEM_TYPE_BOOLEAN, 2, 0, 1, {0}, {1, 1}});
    Add(card, (Element){"Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, 2, 0, 63, {0}, {10, 10}});
    Add(card, (Element){"Capture Switch", SND_CTL_ELEM_TYPE_BOOLEAN, 2, 0, 1, {0}, {1, 1}});
    Add(card, (Element){"Input Source", SND_CTL_ELEM_TYPE_ENUMERATED, 1, 0, 0, {"Line", "Mic", "Front Mic"}, {0, 0}});
    Add(card, (Element){"Mic Boost Volume", SND_CTL_ELEM_TYPE_INTEGER, 2, 0, 3, {0}, {2, 2}});
}

static void BuildSwitchCard(TestCard* card)
{
    Add(card, (Element){"PCM Playback Volume", SND_CTL_ELEM_TYPE_INTEGER, 2, 0, 31, {0}, {20, 20}});
    Add(card, (Element){"Line Capture Switch", SND_CTL_ELEM_TYPE_BOOLEAN, 2, 0, 1, {0}, {1, 1}});
    Add(card, (Element){"Mic Capture Switch", SND_CTL_ELEM_TYPE_BOOLEAN, 1, 0, 1, {0}, {0, 0}});
    Add(card, (Element){"Mic Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, 1, 0, 15, {0}, {3, 3}});
    Add(card, (Element){"Mic Boost (+20dB) Playback Switch", SND_CTL_ELEM_TYPE_BOOLEAN, 1, 0, 1, {0}, {1, 1}});
}

static TestCard* Card(snd_ctl_ext_t* ext)
{
    return (TestCard*)ext->private_data;
}

static Element* At(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key)
{
    TestCard* card = Card(ext);
    return key < (snd_ctl_ext_key_t)card->count ? &card->elements[key] : NULL;
}

static void Close(snd_ctl_ext_t* ext)
{
    free(Card(ext));
}

static int ElementCount(snd_ctl_ext_t* ext)
{
    return Card(ext)->count;
}

static int ElementList(snd_ctl_ext_t* ext, unsigned offset, snd_ctl_elem_id_t* id)
{
    if (offset >= (unsigned)Card(ext)->count)
        return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, Card(ext)->elements[offset].name);
    return 0;
}

static snd_ctl_ext_key_t FindElement(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id)
{
    const char* name = snd_ctl_elem_id_get_name(id);
    for (int i = 0; i < Card(ext)->count; ++i) {
        if (strcmp(name, Card(ext)->elements[i].name) == 0)
            return (snd_ctl_ext_key_t)i;
    }
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

static int GetAttribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned* access, unsigned* count)
{
    Element* element = At(ext, key);
    if (!element)
        return -EINVAL;
    *type = element->type;
    *access = SND_CTL_EXT_ACCESS_READWRITE;
    *count = element->channels;
    return 0;
}

static int GetIntegerInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* minimum, long* maximum, long* step)
{
    Element* element = At(ext, key);
    if (!element)
        return -EINVAL;
    *minimum = element->minimum;
    *maximum = element->maximum;
    *step = 0;
    return 0;
}

static int GetEnumeratedInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned* items)
{
    Element* element = At(ext, key);
    if (!element)
        return -EINVAL;
    *items = 0;
    while (*items < kMaxItems && element->items[*items])
        ++*items;
    return 0;
}

static int GetEnumeratedName(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned item, char* name, size_t length)
{
    Element* element = At(ext, key);
    if (!element || item >= kMaxItems || !element->items[item] || length == 0)
        return -EINVAL;
    strncpy(name, element->items[item], length - 1);
    name[length - 1] = '\0';
    return 0;
}

static int ReadInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    Element* element = At(ext, key);
    if (!element)
        return -EINVAL;
    for (unsigned i = 0; i < element->channels; ++i)
        value[i] = element->value[i];
    return 0;
}

static int WriteInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    Element* element = At(ext, key);
    if (!element)
        return -EINVAL;
    int changed = 0;
    for (unsigned i = 0; i < element->channels; ++i) {
        if (value[i] < element->minimum || value[i] > element->maximum)
            return -EINVAL;
        changed |= element->value[i] != value[i];
        element->value[i] = value[i];
    }
    return changed;
}

static int ReadEnumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned* items)
{
    Element* element = At(ext, key);
    if (!element)
        return -EINVAL;
    for (unsigned i = 0; i < element->channels; ++i)
        items[i] = (unsigned)element->value[i];
    return 0;
}

static int WriteEnumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned* items)
{
    Element* element = At(ext, key);
    unsigned count = 0;
    if (!element || GetEnumeratedInfo(ext, key, &count) < 0)
        return -EINVAL;
    int changed = 0;
    for (unsigned i = 0; i < element->channels; ++i) {
        if (items[i] >= count)
            return -EINVAL;
        changed |= element->value[i] != (long)items[i];
        element->value[i] = (long)items[i];
    }
    return changed;
}

static void SubscribeEvents(snd_ctl_ext_t* ext, int subscribe)
{
    (void)ext;
    (void)subscribe;
}

/* Nothing changes behind the mixer's back. */
static int ReadEvent(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned* mask)
{
    (void)ext;
    (void)id;
    (void)mask;
    return -EAGAIN;
}

static const snd_ctl_ext_callback_t kCallbacks = {
    .close = Close,
    .elem_count = ElementCount,
    .elem_list = ElementList,
    .find_elem = FindElement,
    .get_attribute = GetAttribute,
    .get_integer_info = GetIntegerInfo,
    .get_enumerated_info = GetEnumeratedInfo,
    .get_enumerated_name = GetEnumeratedName,
    .read_integer = ReadInteger,
    .read_enumerated = ReadEnumerated,
    .write_integer = WriteInteger,
    .write_enumerated = WriteEnumerated,
    .subscribe_events = SubscribeEvents,
    .read_event = ReadEvent,
};

SND_CTL_PLUGIN_DEFINE_FUNC(kqtest)
{
    (void)root;
    const char* style = "selector";
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* node = snd_config_iterator_entry(i);
        const char* id = NULL;
        if (snd_config_get_id(node, &id) < 0)
            continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0)
            continue;
        if (strcmp(id, "style") == 0) {
            if (snd_config_get_string(node, &style) < 0)
                return -EINVAL;
            continue;
        }
        return -EINVAL;
    }

    TestCard* card = calloc(1, sizeof *card);
    if (!card)
        return -ENOMEM;
    if (strcmp(style, "switches") == 0)
        BuildSwitchCard(card);
    else
        BuildSelectorCard(card);
    card->ext.version = SND_CTL_EXT_VERSION;
    card->ext.card_idx = 0;
    strcpy(card->ext.id, "KqTest");
    strcpy(card->ext.driver, "KqTest");
    strcpy(card->ext.name, "Test card");
    strcpy(card->ext.longname, "Test card in memory");
    strcpy(card->ext.mixername, "Test mixer");
    card->ext.poll_fd = -1;
    card->ext.callback = &kCallbacks;
    card->ext.private_data = card;
    int err = snd_ctl_ext_create(&card->ext, name, mode);
    if (err < 0) {
        free(card);
        return err;
    }
    *handlep = card->ext.handle;
    return 0;
}

/* The library's macro brings a semicolon of its own. */
#ifdef __clang__
#pragma clang diagnostic ignored "-Wextra-semi"
#endif
SND_CTL_PLUGIN_SYMBOL(kqtest)
