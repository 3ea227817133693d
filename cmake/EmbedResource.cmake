# Run by telva_program_resource (cmake -P): writes a C++ source holding the
# bytes of IN, registered at start as the program's resource NAME of type
# TYPE (both numbers).
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(file_name ${IN} NAME)
file(WRITE ${OUT}.part "// Made by the build from ${file_name}: the program's resource ${NAME} (type ${TYPE}).
#include \"platform/kernel/resource.h\"

namespace {

const unsigned char kBytes[${size}] = {
    ${bytes}
};

const struct Registration {
    Registration() { RegisterProgramResource(MAKEINTRESOURCEA(${NAME}), MAKEINTRESOURCEA(${TYPE}), kBytes, sizeof kBytes); }
} registration;

}  // namespace
")
file(RENAME ${OUT}.part ${OUT})
