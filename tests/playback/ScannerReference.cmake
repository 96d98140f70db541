# The slow, literal reference scanner and the step-by-step comparison with the
# real one, shared by playback_tests and the fuzzer's own project.
add_library(scanner_reference STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ReferenceScanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScannerComparison.cpp
)
target_include_directories(scanner_reference PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(scanner_reference PUBLIC playback)
set_target_properties(scanner_reference PROPERTIES AUTOMOC OFF)
