# The program's windows (Qt Widgets) and the executable.
add_executable(lazarine main.cpp)
target_link_libraries(lazarine PRIVATE Qt6::Widgets lazarine_app lazarine_fat lazarine_ntfs)
