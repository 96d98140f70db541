# The slow, literal reference for the play area's line breaking, shared by
# drawing_tests and the line breaking's fuzzer.
add_library(frame_lines_reference STATIC ${CMAKE_CURRENT_LIST_DIR}/FrameLinesReference.cpp)
target_include_directories(frame_lines_reference PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(frame_lines_reference PUBLIC drawing)
set_target_properties(frame_lines_reference PROPERTIES AUTOMOC OFF)
