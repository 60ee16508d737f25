for i = 1, 3 do wait() end
console('speed 2')
console('lua return 1')
shot('/nonexistent/x.png')
wait_until(function(s) return s.screen == 'title' end, 4)
