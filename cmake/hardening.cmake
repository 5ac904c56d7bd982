# Hardening for every build of the program, as dpkg-buildflags gives it with hardening=+all
# (fortify, stack protector, stack clash protection, control-flow protection, PIE, relro and
# immediate binding), and no path of the source or build tree in what is built.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# The sanitizers and libFuzzer bring their own checks, which fortify would shadow.
if(NOT SEALIX_SANITIZE AND NOT SEALIX_FUZZ)
  # Fortify needs the optimizer; the level is ours even where the compiler sets one itself.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "HAVE${flag}" have)
    check_cxx_compiler_flag(${flag} ${have})
    if(${have})
      add_compile_options(${flag})
    endif()
  endforeach()
endif()
# Symbols bound at start: a lazy binding later saves the vector registers on the stack, and
# after a pass they may still hold pieces of the password.
add_link_options(LINKER:-z,relro LINKER:-z,now)

# The build tree last: where it lies inside the source tree, its own mapping is tried first.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
