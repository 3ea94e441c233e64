# An ALSA PCM plugin that gives the conference tests sound devices keeping
# real time: a microphone saying a tone and a speaker writing to a file.
add_library(asound_module_pcm_kqtone MODULE ${CMAKE_CURRENT_LIST_DIR}/alsa_test_tone_plugin.c)
target_compile_definitions(asound_module_pcm_kqtone PRIVATE PIC)
target_link_libraries(asound_module_pcm_kqtone PRIVATE PkgConfig::KQ_ALSA m)
add_dependencies(kq_source_conference_itests asound_module_pcm_kqtone)
target_compile_definitions(kq_source_conference_itests
                           PRIVATE KQ_ALSA_TONE_PLUGIN="$<TARGET_FILE:asound_module_pcm_kqtone>")
