# The model tests load the sample disc's models, clips and stages and compare
# them with the disc's design in the writers' library.
set(VELK_TEST_DEPS velk_sampledisc_writers velk_sampledisc_disc)

# The committed glTF models must be what tests/fixtures/gltf/make_fixtures.cjs
# makes with glTF-Transform, and pass the Khronos validator; tools/deps.sh
# installs both npm packages.
include(${CMAKE_SOURCE_DIR}/cmake/VelkNpm.cmake)
velk_npm_cache_dirs(_velk_node_dirs VELK_NODE_CACHE velk-node)
find_program(VELK_NODE_PROGRAM node)
set(_velk_gltf_tools "")
foreach(dir ${_velk_node_dirs})
  if(EXISTS ${dir}/node_modules/@gltf-transform/core/package.json AND EXISTS ${dir}/node_modules/gltf-validator/package.json)
    set(_velk_gltf_tools ${dir}/node_modules)
    break()
  endif()
endforeach()
if(VELK_NODE_PROGRAM AND _velk_gltf_tools)
  add_test(NAME model.gltf_fixtures
    COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${_velk_gltf_tools}
      ${VELK_NODE_PROGRAM} ${VELK_TEST_SOURCE_DIR}/fixtures/gltf/make_fixtures.cjs --check)
else()
  add_test(NAME model.gltf_fixtures
    COMMAND sh -c "echo 'node or the glTF npm tools are missing: run tools/deps.sh'; exit 1")
endif()
set_tests_properties(model.gltf_fixtures PROPERTIES LABELS model)
# The model check's test runs the validator through node on its own models.
set_source_files_properties(${VELK_TEST_SOURCE_DIR}/model/model_check_test.cpp PROPERTIES COMPILE_DEFINITIONS
  "VELK_NODE_PROGRAM=\"${VELK_NODE_PROGRAM}\";VELK_GLTF_TOOLS=\"${_velk_gltf_tools}\"")
