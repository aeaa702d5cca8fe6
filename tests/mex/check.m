function ok = check(ok, cond, varargin)
% CHECK  ok = check(ok, cond, format, ...): prints FAIL and the message when cond is false.
  if ~cond
    printf(['FAIL: ', varargin{1}, '\n'], varargin{2:end});
    ok = false;
  end
end
