// The fax document manager: TIFF-to-fax-page conversions by document handle.
#include "fax/image_manager.h"

#include <new>

#include "core/log.h"
#include "core/unique_id_generator.h"

ImageManager::~ImageManager()
{
    StopAll();
}

long ImageManager::ConvertDocument(const char* path, uint64_t* id, int mode, float scale1, float scale2)
{
    if (!path || !id)
        return -2;
    uint64_t handle = UniqueIDGenerator::NextId();
    std::unique_ptr<Image> image;
    try {
        image = std::make_unique<Image>(handle, path, m_queue, mode, scale1, scale2);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    if (image->Start() != 0)
        return -2;
    KQ_DEBUG("ConvertDocument: " << path << " as " << handle << ", mode " << mode);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_images[handle] = std::move(image);
    *id = handle;
    return 0;
}

long ImageManager::CancelConversion(uint64_t id)
{
    std::unique_ptr<Image> image;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_images.find(id);
        if (it == m_images.end())
            return -2;
        image = std::move(it->second);
        m_images.erase(it);
    }
    // The thread ends at its next progress report and still posts its result.
    image->Stop();
    return 0;
}

std::unique_ptr<Image> ImageManager::TakeConversion(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_images.find(id);
    if (it == m_images.end())
        return nullptr;
    std::unique_ptr<Image> image = std::move(it->second);
    m_images.erase(it);
    return image;
}

void ImageManager::StopAll()
{
    std::map<uint64_t, std::unique_ptr<Image>> images;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        images.swap(m_images);
    }
    for (auto& entry : images)
        entry.second->Stop();
}
