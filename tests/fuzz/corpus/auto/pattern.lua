string.find(string.rep('a', 4000), string.rep('a*', 8) .. 'b')
