# The interpreter's oracle programs: small C and assembly sources built with
# the mipsel cross compiler into ELF files (run under qemu-mipsel) and flat
# images (run by the interpreter). Without the cross compiler the tests skip.
find_program(VELK_MIPS_CC mipsel-linux-gnu-gcc)
find_program(VELK_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
find_program(VELK_QEMU_MIPSEL qemu-mipsel)
if(VELK_MIPS_CC AND VELK_MIPS_OBJCOPY AND NOT TARGET velk_mips_oracles)
  set(mips_src ${VELK_TEST_SOURCE_DIR}/extract/mips)
  set(mips_out ${CMAKE_BINARY_DIR}/mips_oracles)
  file(MAKE_DIRECTORY ${mips_out})
  # The guide's flags less -N: qemu maps only segments page-aligned in the file.
  set(mips_flags -march=r3000 -msoft-float -mno-abicalls -fno-pic -G0 -mno-check-zero-division
    -nostdlib -static -Wl,--build-id=none -ffreestanding -fno-builtin -fno-tree-loop-distribute-patterns
    -T ${mips_src}/link.ld)
  set(mips_programs "")
  # name, optimisation, sources
  foreach(case arith:O0 arith:O2 memory:O0 memory:O2 control:O0 control:O2 muldiv:O0 muldiv:O2 edges:O0)
    string(REPLACE ":" ";" parts ${case})
    list(GET parts 0 prog)
    list(GET parts 1 opt)
    if(prog STREQUAL "edges")
      set(srcs ${mips_src}/start.S ${mips_src}/edges.S)
    else()
      set(srcs ${mips_src}/start.S ${mips_src}/lib.c ${mips_src}/${prog}.c)
    endif()
    set(elf ${mips_out}/${prog}_${opt}.elf)
    set(bin ${mips_out}/${prog}_${opt}.bin)
    add_custom_command(OUTPUT ${elf} ${bin}
      COMMAND ${VELK_MIPS_CC} ${mips_flags} -${opt} -o ${elf} ${srcs}
      COMMAND ${VELK_MIPS_OBJCOPY} -O binary -j .harness -j .text -j .rodata -j .data ${elf} ${bin}
      DEPENDS ${srcs} ${mips_src}/link.ld
      COMMENT "mipsel oracle ${prog}_${opt}")
    list(APPEND mips_programs ${elf} ${bin})
  endforeach()
  add_custom_target(velk_mips_oracles ALL DEPENDS ${mips_programs})
  add_library(velk_mips_oracle_defs INTERFACE)
  target_compile_definitions(velk_mips_oracle_defs INTERFACE VELK_MIPS_ORACLE_DIR="${mips_out}")
  if(VELK_QEMU_MIPSEL)
    target_compile_definitions(velk_mips_oracle_defs INTERFACE VELK_QEMU_MIPSEL="${VELK_QEMU_MIPSEL}")
  endif()
endif()
if(TARGET velk_mips_oracle_defs)
  set(VELK_TEST_DEPS velk_mips_oracle_defs)
endif()
# The disc image tests wrap genisoimage's sectors into raw ones with the
# sample disc's sector writer.
list(APPEND VELK_TEST_DEPS velk_sampledisc_writers)
# The content extraction's tests read the sample disc the build makes.
list(APPEND VELK_TEST_DEPS velk_sampledisc_disc)
