# Where tools/deps.sh put npm packages: the folder named by an environment
# variable, /opt/<folder> (as root), or <folder> in the user's cache. The
# user's home also comes from the password database, since the test script
# runs CMake with a private HOME.
function(velk_npm_cache_dirs out env_name folder)
  set(dirs $ENV{${env_name}} /opt/${folder})
  if(DEFINED ENV{XDG_CACHE_HOME})
    list(APPEND dirs $ENV{XDG_CACHE_HOME}/${folder})
  endif()
  if(DEFINED ENV{HOME})
    list(APPEND dirs $ENV{HOME}/.cache/${folder})
  endif()
  execute_process(COMMAND sh -c "getent passwd \"$(id -u)\" | cut -d: -f6"
    OUTPUT_VARIABLE home OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(home)
    list(APPEND dirs ${home}/.cache/${folder})
  endif()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()
