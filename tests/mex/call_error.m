function [msg, id] = call_error(name, nout, args)
% CALL_ERROR  The error message and identifier of calling the function name with nout
%   outputs and the arguments args{:}, or '' when it returns.
  msg = ''; id = '';
  try
    out = cell(1, nout);
    if nout == 0
      feval(name, args{:});
    else
      [out{:}] = feval(name, args{:});
    end
  catch e
    msg = e.message; id = e.identifier;
  end
end
