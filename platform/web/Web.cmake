# The WebAssembly build (configured under Emscripten's emcmake; `tools/build-web.sh` runs it):
# velmora.js, velmora.wasm and velmora.data (the game's data, its sounds, its music as Ogg Vorbis
# and its font) with the
# page, the service worker, the manifest and the icons, all in the build folder's site/.
# The libraries come from tools/web-deps.sh (SDL2, SDL2_image, SDL2_ttf, SDL2_mixer, SQLite).
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "VELMORA_WEB needs Emscripten: configure with emcmake cmake (tools/build-web.sh)")
endif()

set(VELMORA_WEB_DEPS "$ENV{HOME}/.cache/velmora-web-deps/prefix" CACHE PATH "tools/web-deps.sh's prefix folder (tools/web-deps.sh --print-prefix)")
if(NOT EXISTS ${VELMORA_WEB_DEPS}/lib/libSDL2.a)
  message(FATAL_ERROR "no web libraries in ${VELMORA_WEB_DEPS}: run tools/web-deps.sh")
endif()
set(site ${CMAKE_BINARY_DIR}/site)

# Every object is built with threads (the services' worker threads are pthreads), at -O2 without
# debug information; the coroutines' symmetric transfer needs WebAssembly's tail calls, and the
# game's exceptions are caught (the default build would abort at the first throw).
set(web_flags -pthread -O2 -mtail-call -fexceptions)
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
add_compile_options(${web_flags} -Wno-deprecated-experimental-coroutine)
add_link_options(${web_flags})
# The JSON library is header-only: Debian's copy, without the rest of the machine's headers.
file(COPY /usr/include/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/web-include)
include_directories(SYSTEM ${CMAKE_BINARY_DIR}/web-include ${VELMORA_WEB_DEPS}/include ${VELMORA_WEB_DEPS}/include/SDL2)

# The layers with what each needs in a browser: no desktop notifications (D-Bus), no process
# spawning, no cloud client (HTTP over sockets), no fontconfig.
file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/engine/*.cpp ${CMAKE_SOURCE_DIR}/game/*.cpp ${CMAKE_SOURCE_DIR}/scenes/*.cpp
     ${CMAKE_SOURCE_DIR}/cloud/rules/*.cpp ${CMAKE_SOURCE_DIR}/platform/sdl/*.cpp
     ${CMAKE_SOURCE_DIR}/platform/savedgames/*.cpp ${CMAKE_SOURCE_DIR}/platform/adverts/*.cpp
     ${CMAKE_SOURCE_DIR}/platform/web/*.cpp)
list(FILTER web_sources EXCLUDE REGEX "/platform/sdl/SystemFonts\\.cpp$|/platform/savedgames/Cloud[^/]*\\.cpp$")
set(web_app_sources Session.cpp Driver.cpp Frontend.cpp KeyActions.cpp KeyboardKeys.cpp Services.cpp WebServices.cpp WebLoop.cpp web_main.cpp)
list(TRANSFORM web_app_sources PREPEND ${CMAKE_SOURCE_DIR}/app/)

set(VELMORA_GENERATED_DATA ${CMAKE_BINARY_DIR}/generated-data)
# The music goes as Ogg Vorbis (a tenth of the WAV files' size); the game plays "music/x.ogg"
# where the data names "music/x.wav" and no WAV file is shipped (engine/Assets.h).
set(VELMORA_WEB_MUSIC ${CMAKE_BINARY_DIR}/web-music)
add_executable(velmora ${web_sources} ${web_app_sources})
set_target_properties(velmora PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${site})
target_include_directories(velmora PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(velmora PRIVATE ${VELMORA_WARNINGS})
# The data is where the package puts it: /velmora (the game's data folder is "installed" there).
target_compile_definitions(velmora PRIVATE VELMORA_SOURCE_DIR="/velmora" VELMORA_SOURCE_DATA_DIR="/velmora/data"
                                           VELMORA_GENERATED_DATA_DIR="/velmora/generated"
                                           VELMORA_INSTALL_DATA_RELATIVE="../share/velmora"
                                           VELMORA_VERSION="${PROJECT_VERSION}" VELMORA_APP_ID="org.velmora.Velmora")
target_link_libraries(velmora PRIVATE
  ${VELMORA_WEB_DEPS}/lib/libSDL2_image.a ${VELMORA_WEB_DEPS}/lib/libSDL2_ttf.a ${VELMORA_WEB_DEPS}/lib/libfreetype.a
  ${VELMORA_WEB_DEPS}/lib/libSDL2_mixer.a ${VELMORA_WEB_DEPS}/lib/libSDL2.a ${VELMORA_WEB_DEPS}/lib/libsqlite3.a)
# Four workers wait from the start, so a thread starts at once (the log's writer, the saved
# games' worker, the store's flusher) without the page's event loop running first.
target_link_options(velmora PRIVATE
  -sPTHREAD_POOL_SIZE=4 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sMAXIMUM_MEMORY=1GB
  -sMAX_WEBGL_VERSION=2 -sMIN_WEBGL_VERSION=1 -sENVIRONMENT=web,worker -sEXIT_RUNTIME=0
  -sEXPORTED_FUNCTIONS=_main,_velmora_drive,_velmora_free -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString,FS,addRunDependency,removeRunDependency
  -sFORCE_FILESYSTEM=1
  "SHELL:--js-library ${CMAKE_SOURCE_DIR}/platform/web/velmora-library.js"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/data@/velmora/data"
  "SHELL:--preload-file ${VELMORA_GENERATED_DATA}/audio@/velmora/generated/audio"
  "SHELL:--preload-file ${VELMORA_WEB_MUSIC}@/velmora/generated/music"
  "SHELL:--preload-file /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf@/velmora/data/fonts/DejaVuSans.ttf"
  "SHELL:--preload-file /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf@/velmora/data/fonts/DejaVuSans-Bold.ttf")
set_property(TARGET velmora APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/platform/web/velmora-library.js)

# The sounds are synthesised by the same program as the desktop's, built for this machine.
find_program(HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(velmora_sound_names
    audio/window.wav audio/verdict_right.wav audio/verdict_wrong.wav audio/coin.wav audio/typing.wav
    audio/daily_closed.wav audio/daily_opening.wav music/track1.wav music/track2.wav music/track3.wav)
list(TRANSFORM velmora_sound_names PREPEND ${VELMORA_GENERATED_DATA}/ OUTPUT_VARIABLE velmora_sound_files)
add_custom_command(OUTPUT ${velmora_sound_files}
                   COMMAND ${HOST_CXX} -std=c++20 -O2 -o ${CMAKE_BINARY_DIR}/velmora_synth ${CMAKE_SOURCE_DIR}/tools/synth/synth.cpp
                   COMMAND ${CMAKE_BINARY_DIR}/velmora_synth ${VELMORA_GENERATED_DATA}
                   DEPENDS ${CMAKE_SOURCE_DIR}/tools/synth/synth.cpp
                   COMMENT "Synthesising sound effects and music")
find_program(OGGENC oggenc REQUIRED)  # vorbis-tools
set(velmora_web_music_files)
foreach(track track1 track2 track3)
  add_custom_command(OUTPUT ${VELMORA_WEB_MUSIC}/${track}.ogg
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORA_WEB_MUSIC}
                     COMMAND ${OGGENC} -Q -q 3 -o ${VELMORA_WEB_MUSIC}/${track}.ogg ${VELMORA_GENERATED_DATA}/music/${track}.wav
                     DEPENDS ${VELMORA_GENERATED_DATA}/music/${track}.wav
                     COMMENT "Encoding music/${track}.wav as Ogg Vorbis")
  list(APPEND velmora_web_music_files ${VELMORA_WEB_MUSIC}/${track}.ogg)
endforeach()
add_custom_target(velmora_sounds DEPENDS ${velmora_sound_files} ${velmora_web_music_files})
add_dependencies(velmora velmora_sounds)

# The page, its service worker, the manifest and the icons (from the desktop's SVG).
find_program(RSVG_CONVERT rsvg-convert REQUIRED)  # librsvg2-bin
set(page_files)
foreach(f index.html sw.js manifest.webmanifest store-worker.js)
  add_custom_command(OUTPUT ${site}/${f}
                     COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/platform/web/page/${f} ${site}/${f}
                     DEPENDS ${CMAKE_SOURCE_DIR}/platform/web/page/${f})
  list(APPEND page_files ${site}/${f})
endforeach()
foreach(size 192 512)
  add_custom_command(OUTPUT ${site}/icon-${size}.png
                     COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${site}/icon-${size}.png ${CMAKE_SOURCE_DIR}/dist/org.velmora.Velmora.svg
                     DEPENDS ${CMAKE_SOURCE_DIR}/dist/org.velmora.Velmora.svg)
  list(APPEND page_files ${site}/icon-${size}.png)
endforeach()
add_custom_target(velmora_page ALL DEPENDS ${page_files})
