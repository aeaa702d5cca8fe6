% help NAME prints the help text of each plug-in while the plug-in itself is what runs (and
% raises its own errors). Run with the plug-ins and their help texts on the path:
%   octave-cli -q -H --path build/octave tests/mex/help_test.m
1;
plugins = {
  'dorvak_mex',    '[v, w, t, C, Z] = DORVAK_MEX(X, u, r0)',                'See also DORVAK_RANSAC'
  'dorvak_ransac', '[R, C, w, t, inliers, info] = DORVAK_RANSAC(X, u, r0)', 'See also DORVAK_MEX'
  'dorvak_ransac', 'DORVAK_RANSAC(X, u, r0, ''name'', value, ...)',          'status (why'
  'dorvak_project', 'p = DORVAK_PROJECT(R, C, w, t, X, r0)',                'See also DORVAK_RANSAC, DORVAK_REFINE'
  'dorvak_refine', '[R, C, w, t, inliers, info] = DORVAK_REFINE(R0, C0, w0, t0, X, u, r0)', ...
                   'See also DORVAK_RANSAC, DORVAK_PROJECT'
};
ok = true;
for i = 1:rows(plugins)
  [name, signature, seeAlso] = plugins{i, :};
  text = evalc(['help ', name]);
  for want = {signature, seeAlso}
    if isempty(strfind(text, want{1}))
      printf('FAIL: help %s does not show "%s":\n%s\n', name, want{1}, text);
      ok = false;
    end
  end
  id = '';
  try
    feval(name);
  catch e
    id = e.identifier;
  end
  if exist(name) ~= 3 || ~strcmp(id, 'dorvak:notEnoughInputs')
    printf('FAIL: %s is not the plug-in (exist gives %d, the call %s)\n', name, exist(name), id);
    ok = false;
  end
end
if ok
  printf('help_test: all passed\n');
else
  exit(1);
end
