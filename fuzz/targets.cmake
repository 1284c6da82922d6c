# The fuzz targets: each one's entry file and the code it reaches. Both the
# libFuzzer build (fuzz/, clang) and the replay tests (tests/fuzz/, any
# compiler) define their executables from these lists, so a target that no
# longer links fails the ordinary build too.
#
# zuno_fuzz_code: the app's parsers of outside input and what they need, built
# on their own (nothing but Qt Core and Gui) so that the fuzz build
# can compile them with the sanitizers instead of linking the whole App library.
set(ZUNO_FUZZ_TARGETS fuzz_records fuzz_ready_patch fuzz_deep_link fuzz_markup fuzz_ready_frame fuzz_socket_event)

file(GLOB ZUNO_FUZZ_CODE CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/app/core/models/*.cpp
  ${PROJECT_SOURCE_DIR}/app/core/permissions/*.cpp)
list(APPEND ZUNO_FUZZ_CODE
  ${PROJECT_SOURCE_DIR}/app/features/wallet/wallet_records.cpp
  ${PROJECT_SOURCE_DIR}/app/features/wallet/wallet_format.cpp
  ${PROJECT_SOURCE_DIR}/app/core/async/pool_parts.cpp
  ${PROJECT_SOURCE_DIR}/app/core/ws/json_object_list.cpp
  ${PROJECT_SOURCE_DIR}/app/core/ws/ready_data.cpp
  ${PROJECT_SOURCE_DIR}/app/core/ws/ready_frame.cpp
  ${PROJECT_SOURCE_DIR}/app/core/ws/socket_event.cpp
  ${PROJECT_SOURCE_DIR}/app/state/ready_patch.cpp
  ${PROJECT_SOURCE_DIR}/app/state/ready_records.cpp
  ${PROJECT_SOURCE_DIR}/app/core/deep_link/deep_intent.cpp
  ${PROJECT_SOURCE_DIR}/app/features/chat/markup.cpp)
set(ZUNO_FUZZ_CODE_LIBS Qt6::Core Qt6::Gui)

# Per target: its committed corpus (fuzz/corpus/<name without "fuzz_">) and
# dictionary (fuzz/<same>.dict, when there is one).
function(zuno_fuzz_corpus target out_dir out_dict)
  string(REGEX REPLACE "^fuzz_" "" short ${target})
  set(${out_dir} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${short} PARENT_SCOPE)
  if(EXISTS ${PROJECT_SOURCE_DIR}/fuzz/${short}.dict)
    set(${out_dict} ${PROJECT_SOURCE_DIR}/fuzz/${short}.dict PARENT_SCOPE)
  else()
    set(${out_dict} "" PARENT_SCOPE)
  endif()
endfunction()
