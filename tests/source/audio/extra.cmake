# An ALSA control plugin that gives the mixer tests a sound card mixer in memory.
add_library(asound_module_ctl_kqtest MODULE ${CMAKE_CURRENT_LIST_DIR}/alsa_test_mixer_plugin.c)
target_compile_definitions(asound_module_ctl_kqtest PRIVATE PIC)
target_link_libraries(asound_module_ctl_kqtest PRIVATE PkgConfig::KQ_ALSA)
add_dependencies(kq_source_audio_tests asound_module_ctl_kqtest)
target_compile_definitions(kq_source_audio_tests PRIVATE KQ_ALSA_CTL_PLUGIN="$<TARGET_FILE:asound_module_ctl_kqtest>")
# The test of the sound libraries' messages opens a JACK client itself.
target_link_libraries(kq_source_audio_tests PRIVATE PkgConfig::KQ_JACK)
